! Reference output of the dense matrix printers and the eigenvalue listing, written by gfortran:
! each row is one output statement through the run-time format held in a 40-character buffer; a
! title goes out with "(A)" on a unit or list-directed on the console. One case per run, named
! by the first argument, on standard output.
program dense_print_goldens
    implicit none
    character(len=64) :: which
    real(8) :: a(12, 12), b(3, 3), c(2, 5), w(2), e(1)
    real(4) :: f(3, 3)
    integer(4) :: k(11, 11)
    integer :: i, j

    call get_command_argument(1, which)
    b = reshape([1.5d0, 12345d0, 0.09999d0, 1234.56d0, 0d0, 99999.5d0, 0.01d0, -2.5d0, -1d-20], [3, 3])
    do j = 1, 12
        do i = 1, 12
            a(i, j) = (dble(i) - 6.5d0) * 10d0**(j - 6)
        end do
    end do
    select case (trim(which))
    case ('default_3x3_console')
        print *, 'A22 matrix'
        call rows8(b, 3, 3, '(10g12.4/)')
    case ('default_12x12')
        call rows8(a, 12, 12, '(10g12.4/)')
    case ('default_10x10_unit')
        write (*, '(A)') ' Original G'
        call rows8(a, 12, 10, '(10g12.4/)')
    case ('rows_2x5')
        c = reshape([(dble(i), i = 1, 10)], [2, 5])
        call rows8(c, 2, 2, '(10g12.4/)')
    case ('fixed_3x3_unit')
        write (*, '(A)') 'G Inverse'
        call rows8(b, 3, 3, '(100(f7.2,x))')
    case ('long_format')
        call rows8(b, 3, 3, '(3f9.3)')
    case ('wide_f12')
        call rows8(b, 3, 3, '(10000f12.4)')
    case ('int_11x11')
        do j = 1, 11
            do i = 1, 11
                k(i, j) = (i - 6) * 1000 * j + j
            end do
        end do
        do i = 1, 11
            write (*, '(10I12/)') (k(i, j), j = 1, 11)
        end do
    case ('real4_3x3')
        f = reshape([1.5, -0.25, 3e7, 2.0/3.0, 0.0, 1e-3, 7.0, 100.0, -5000.0], [3, 3])
        do i = 1, 3
            write (*, '(10g12.4/)') (f(i, j), j = 1, 3)
        end do
    case ('listing_before_after')
        w = [-1d0, 4d0]
        write (*, '(a/100(9g13.5))') '  eigenvalues', w
        w = [4d-5, 4d0]
        write (*, '(a/100(9g13.5))') '  eigenvalues after', w
    case ('listing_4_9')
        w = [4d0, 9d0]
        write (*, '(a/100(9g13.5))') '  eigenvalues', w
    case ('listing_empty')
        write (*, '(a/100(9g13.5))') '  eigenvalues', e(1:0)
    case default
        stop 1
    end select

contains

    ! Rows 1..n of x, each of its first n values (nrow of them in the x array).
    subroutine rows8(x, ld, n, fmt)
        integer, intent(in) :: ld, n
        real(8), intent(in) :: x(ld, *)
        character(len=*), intent(in) :: fmt
        character(len=40) :: buffer
        integer :: r, s
        buffer = fmt
        do r = 1, n
            write (*, buffer) (x(r, s), s = 1, n)
        end do
    end subroutine rows8

end program dense_print_goldens
