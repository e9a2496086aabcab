! Reference lines of the iterative solvers on 4 x 4 systems, recomputed from plain dense
! matrices with textbook loops and written by gfortran in the solvers' layouts: successive
! over-relaxation (round lines and closing report), preconditioned conjugate gradients (diagonal
! and 2 x 2 block preconditioner), conjugate gradients squared and BiCGSTAB (free format). One
! case per run, named by the first argument, on standard output.
program krylov_goldens
    implicit none
    character(len=32) :: which
    real(8) :: a(4, 4), u(4, 4), b(4)
    real(4), parameter :: crit = 1e-10

    call get_command_argument(1, which)
    a = reshape([4d0, 1d0, 0.3d0, 0.5d0, 1d0, 3d0, 0.5d0, 0d0, 0.3d0, 0.5d0, 2d0, 0.25d0, &
                 0.5d0, 0d0, 0.25d0, 1.5d0], [4, 4])
    ! Not symmetric; stored by columns, so u(i, j) is row i.
    u = reshape([4d0, -1d0, 0.2d0, 0.5d0, 1d0, 3d0, -0.5d0, 0.3d0, 0d0, 0.5d0, 2d0, -0.25d0, &
                 0.5d0, 0d0, 0.25d0, 1.5d0], [4, 4])
    b = [1d0, 2d0, 3d0, 4d0]
    select case (trim(which))
    case ('sor_w1')
        call sor(a, b, 1d0)
    case ('sor_w15')
        call sor(a, b, 1.5d0)
    case ('pcg_diag')
        call pcg(a, b, 1, 3)
    case ('pcg_block2')
        call pcg(a, b, 2, 3)
    case ('cgs_diag')
        call cgs(u, b, 3)
    case ('bicgstab_diag')
        call bicgstab(u, b, 3)
    case ('bicgstab_block2_spd')
        call bicgstab_block(a, b, 3)
    end select

contains

    subroutine sor(m, rhs, omega)
        real(8), intent(in) :: m(4, 4), rhs(4), omega
        real(8) :: x(4), xo, xn, s, change, size, measure
        integer(8) :: t
        integer :: j, k
        x = 0
        t = 0
        do
            t = t + 1
            change = 0
            size = 0
            do j = 1, 4
                s = 0
                do k = 1, 4
                    s = s + m(j, k) * x(k)
                end do
                xo = x(j)
                xn = ((rhs(j) - s) * omega) / m(j, j) + xo
                x(j) = xn
                change = change + (xo - xn)**2
                size = size + xn**2
            end do
            measure = change / size
            if (dble(crit) > measure .or. t >= 1000) exit
            write (*, '(A,I6,A,G12.4)') ' round ', t, '  convergence=', measure
        end do
        print *, 'solutions computed in ', t, ' rounds of iteration'
        print *, 'reached convergence criterion ', measure
    end subroutine

    ! z = M r with M the inverse of the diagonal (s = 1) or of the 2 x 2 diagonal blocks (s = 2).
    subroutine precondition(m, s, r, z)
        real(8), intent(in) :: m(4, 4), r(4)
        integer, intent(in) :: s
        real(8), intent(out) :: z(4)
        real(8) :: det
        integer :: i, k
        if (s == 1) then
            do i = 1, 4
                z(i) = r(i) / m(i, i)
            end do
        else
            do k = 1, 3, 2
                ! The upper triangle of the block, mirrored: m(k+1, k) is taken as m(k, k+1).
                det = m(k, k) * m(k + 1, k + 1) - m(k, k + 1) * m(k, k + 1)
                z(k) = (m(k + 1, k + 1) * r(k) - m(k, k + 1) * r(k + 1)) / det
                z(k + 1) = (-m(k, k + 1) * r(k) + m(k, k) * r(k + 1)) / det
            end do
        end if
    end subroutine

    subroutine pcg(m, rhs, s, rounds)
        real(8), intent(in) :: m(4, 4), rhs(4)
        integer, intent(in) :: s, rounds
        real(8) :: x(4), r(4), z(4), p(4), q(4), tau, tau_prev, alpha, measure
        integer :: k, c
        x = 0
        r = rhs
        c = rounds
        do k = 1, rounds
            call precondition(m, s, r, z)
            tau = dot_product(r, z)
            if (k == 1) then
                p = z
            else
                p = z + (tau / tau_prev) * p
            end if
            q = matmul(m, p)
            alpha = tau / dot_product(p, q)
            x = x + alpha * p
            r = r - alpha * q
            measure = dot_product(r, r) / dot_product(rhs, rhs)
            write (*, '(A,I5,A,G11.4)') 'round = ', k, '  convergence = ', measure
            if (measure < dble(crit)) then
                c = k
                exit
            end if
            tau_prev = tau
        end do
        write (*, '(I5,A,G11.4)') c, ' iterations,   convergence criterion=', measure
    end subroutine

    subroutine cgs(m, rhs, rounds)
        real(8), intent(in) :: m(4, 4), rhs(4)
        integer, intent(in) :: rounds
        real(8) :: x(4), r(4), uu(4), p(4), q(4), ph(4), vh(4), uh(4), qh(4)
        real(8) :: rho, rho_prev, beta, sigma, alpha, measure
        integer :: k
        print *, 'Solving by SOLVE_SPARSE_HASHM_CGS'
        x = 0
        r = rhs
        do k = 1, rounds
            rho = dot_product(rhs, r)
            if (k == 1) then
                uu = r
                p = uu
            else
                beta = rho / rho_prev
                uu = r + beta * q
                p = uu + beta * (q + beta * p)
            end if
            call precondition(m, 1, p, ph)
            vh = matmul(m, ph)
            sigma = dot_product(rhs, vh)
            alpha = rho / sigma
            q = uu - alpha * vh
            call precondition(m, 1, uu + q, uh)
            x = x + alpha * uh
            qh = matmul(m, uh)
            r = r - alpha * qh
            measure = dot_product(r, r) / dot_product(rhs, rhs)
            print *, 'round ', k, '   convergence=', measure
            rho_prev = rho
        end do
        print *, rounds, ' iterations,   convergence criterion=', measure, ' sec/round=', 0.0
        print *, 'solution', x
    end subroutine

    subroutine bicgstab(m, rhs, rounds)
        real(8), intent(in) :: m(4, 4), rhs(4)
        integer, intent(in) :: rounds
        print *, 'Solving by SOLVE_SPARSE_HASHM_BiCGSTAB'
        call bicgstab_rounds(m, rhs, 1, rounds)
    end subroutine

    subroutine bicgstab_block(m, rhs, rounds)
        real(8), intent(in) :: m(4, 4), rhs(4)
        integer, intent(in) :: rounds
        print *, 'Solving by SOLVE_DENSEM_BiCGSTAB'
        call bicgstab_rounds(m, rhs, 2, rounds)
    end subroutine

    subroutine bicgstab_rounds(m, rhs, s, rounds)
        real(8), intent(in) :: m(4, 4), rhs(4)
        integer, intent(in) :: s, rounds
        real(8) :: x(4), r(4), p(4), y(4), v(4), sv(4), z(4), t(4)
        real(8) :: rho, rho_prev, alpha, omega, beta, half, measure
        integer :: k
        x = 0
        r = rhs
        do k = 1, rounds
            rho = dot_product(rhs, r)
            if (k == 1) then
                p = r
            else
                beta = (rho / rho_prev) * (alpha / omega)
                p = r + beta * (p - omega * v)
            end if
            call precondition(m, s, p, y)
            v = matmul(m, y)
            alpha = rho / dot_product(rhs, v)
            sv = r - alpha * v
            half = dot_product(sv, sv) / dot_product(rhs, rhs)
            if (half < dble(crit)) then
                print *, 'round ', k, '   convergence by norms=', half
                x = x + alpha * y
                print *, k, ' iterations,   convergence criterion=', half, ' sec/round=', 0.0
                print *, 'solution', x
                return
            end if
            call precondition(m, s, sv, z)
            t = matmul(m, z)
            omega = dot_product(t, sv) / dot_product(t, t)
            x = x + alpha * y + omega * z
            r = sv - omega * t
            measure = dot_product(r, r) / dot_product(rhs, rhs)
            print *, 'round ', k, '   convergence=', measure
            rho_prev = rho
        end do
        print *, rounds, ' iterations,   convergence criterion=', measure, ' sec/round=', 0.0
        print *, 'solution', x
    end subroutine

end program
